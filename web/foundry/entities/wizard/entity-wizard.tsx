import { useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { Button } from '../../../core/ui/button';
import { StepIndicator } from '../../../core/ui/step-indicator';
import { WizardFooter } from '../../../core/ui/wizard-footer';
import { FailedRowsNotice } from './failed-rows-notice';
import { MapStep } from './map-step';
import { NameStep } from './name-step';
import { PreviewStep } from './preview-step';
import { ENTITY_LIST, useSubmitEntity } from './use-submit-entity';
import { mapStepErrors, nameStepErrors, type NameStepErrors } from './validation';
import { currentFile, isEditing, type WorkingCopy } from './working-copy';

import './entity-wizard.css';

const CREATE_STEPS = ['Name your entity', 'Map columns', 'Preview and Submit'] as const;
const EDIT_STEPS = [
  'Edit Display Name of your entity',
  'Map Columns',
  'Preview and Submit',
] as const;

const hasErrors = (errors: NameStepErrors) => Object.keys(errors).length > 0;

export interface EntityWizardProps {
  /** The working copy to start from: empty for a new entity, the stored one when editing. */
  initial: WorkingCopy;
}

/** The three steps from a file (or a stored entity) to a saved entity. */
export function EntityWizard({ initial }: EntityWizardProps) {
  const navigate = useNavigate();
  const headingId = useId();
  const root = useRef<HTMLElement>(null);
  const [copy, setCopy] = useState(initial);
  const [step, setStep] = useState(0);
  const [nameChecked, setNameChecked] = useState(false);
  const [mapChecked, setMapChecked] = useState(false);
  const { submit, saving, failedRows } = useSubmitEntity();

  const editing = isEditing(copy);
  const steps = editing ? EDIT_STEPS : CREATE_STEPS;
  const nameErrors = nameStepErrors({
    needsFile: !editing,
    hasFile: currentFile(copy) !== null,
    displayName: copy.displayName,
    objectName: copy.objectName,
  });
  const mapErrors = mapStepErrors(copy.columns);

  const leave = () => {
    navigate(ENTITY_LIST);
  };
  const goTo = (next: number) => {
    setStep(next);
    // The next step starts at its top, wherever the last one was scrolled to.
    const main = root.current?.closest('main');
    if (main !== null && main !== undefined) main.scrollTop = 0;
  };
  const next = () => {
    if (step === 0) {
      setNameChecked(true);
      if (!hasErrors(nameErrors)) goTo(1);
    } else if (step === 1) {
      setMapChecked(true);
      if (mapErrors.length === 0) goTo(2);
    } else {
      submit(copy);
    }
  };

  return (
    <section ref={root} className="entity-wizard" aria-labelledby={headingId}>
      <StepIndicator steps={steps} current={step} onStepClick={setStep} />
      <h2 id={headingId}>{steps[step]}</h2>
      {step === 0 && (
        <NameStep copy={copy} onChange={setCopy} errors={nameChecked ? nameErrors : {}} />
      )}
      {step === 1 && (
        <MapStep copy={copy} onChange={setCopy} errors={mapChecked ? mapErrors : null} />
      )}
      {step === 2 && <PreviewStep copy={copy} errors={mapErrors} />}
      {failedRows !== null && step === 2 && (
        <FailedRowsNotice failure={failedRows} objectName={copy.objectName} />
      )}
      <WizardFooter
        extra={
          <Button variant="ghost" onClick={leave}>
            Cancel
          </Button>
        }
        onBack={() => {
          if (step === 0) leave();
          else goTo(step - 1);
        }}
        onNext={next}
        nextLabel={step === 2 ? 'Submit' : 'Next'}
        nextDisabled={step === 2 && mapErrors.length > 0}
        loading={saving}
      />
    </section>
  );
}
