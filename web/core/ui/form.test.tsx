import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Save } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';

import { Button } from './button';
import { Field, FormRow } from './form-row';
import { Select, TextArea, TextInput } from './inputs';
import { StepIndicator } from './step-indicator';
import { WizardFooter } from './wizard-footer';

describe('FormRow and Field', () => {
  it('labels the control, marks it required and describes it with its help', () => {
    render(
      <FormRow label="Board name" required help="Shown in the sidebar" hint="Up to 60 characters">
        <TextInput />
      </FormRow>,
    );
    const input = screen.getByRole('textbox', { name: 'Board name *' });
    expect(input).toHaveAccessibleDescription('Shown in the sidebar');
    expect(input).not.toBeInvalid();
    const hint = screen.getByRole('img', { name: 'Up to 60 characters' });
    expect(hint).toHaveTextContent('?');
    expect(hint).toHaveAttribute('title', 'Up to 60 characters');
  });

  it.each([
    ['form row', FormRow],
    ['field', Field],
  ])('in a %s the error takes the place of the help', (_, Wrapper) => {
    render(
      <Wrapper label="E-mail" help="We never share it" error="Enter a valid address">
        <TextInput />
      </Wrapper>,
    );
    const input = screen.getByRole('textbox', { name: 'E-mail' });
    expect(input).toBeInvalid();
    expect(input).toHaveAccessibleDescription('Enter a valid address');
    expect(screen.queryByText('We never share it')).not.toBeInTheDocument();
  });

  it('hands its label to selects and text areas too', () => {
    render(
      <>
        <Field label="Region">
          <Select>
            <option>EU</option>
          </Select>
        </Field>
        <Field label="Notes" help="Optional">
          <TextArea />
        </Field>
      </>,
    );
    expect(screen.getByRole('combobox', { name: 'Region' })).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Notes' })).toHaveAccessibleDescription('Optional');
  });
});

describe('Button', () => {
  it('disables itself and shows a spinner in place of its icon while loading', async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    const { rerender } = render(
      <Button icon={<Save data-testid="save-icon" />} onClick={onClick}>
        Save
      </Button>,
    );
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('save-icon')).toBeInTheDocument();

    rerender(
      <Button icon={<Save data-testid="save-icon" />} onClick={onClick} loading>
        Save
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Save' });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(screen.queryByTestId('save-icon')).not.toBeInTheDocument();
    expect(button.querySelector('.vl-spinner')).not.toBeNull();
    await user.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('is a plain button, so it never submits a form by accident', () => {
    render(<Button>Go</Button>);
    expect(screen.getByRole('button', { name: 'Go' })).toHaveAttribute('type', 'button');
  });
});

describe('StepIndicator', () => {
  const steps = ['Source', 'Columns', 'Schedule', 'Review'];

  it('highlights steps and bars up to the current one and lets earlier steps be clicked', async () => {
    const user = userEvent.setup();
    const onStepClick = vi.fn();
    render(<StepIndicator steps={steps} current={2} onStepClick={onStepClick} />);
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.classList.contains('is-reached'))).toEqual([
      true,
      true,
      true,
      false,
    ]);
    const bars = Array.from(document.querySelectorAll('.vl-steps__bar'));
    expect(bars.map((bar) => bar.classList.contains('is-reached'))).toEqual([true, true, false]);
    expect(items[2]).toHaveAttribute('aria-current', 'step');

    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      '1Source',
      '2Columns',
    ]);
    await user.click(screen.getByRole('button', { name: /Columns/ }));
    expect(onStepClick).toHaveBeenCalledWith(1);
  });

  it('offers no buttons without a handler', () => {
    render(<StepIndicator steps={steps} current={3} />);
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
  });
});

describe('WizardFooter', () => {
  it('goes back and forward, and holds the next button while loading', async () => {
    const user = userEvent.setup();
    const onBack = vi.fn();
    const onNext = vi.fn();
    const { rerender } = render(
      <WizardFooter onBack={onBack} onNext={onNext} extra={<span>Step 2 of 4</span>} />,
    );
    expect(screen.getByText('Step 2 of 4')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Back' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(onNext).toHaveBeenCalledTimes(1);

    rerender(<WizardFooter onBack={onBack} onNext={onNext} nextLabel="Create" loading />);
    const create = screen.getByRole('button', { name: 'Create' });
    expect(create).toBeDisabled();
    expect(create).toHaveAttribute('aria-busy', 'true');
  });
});
